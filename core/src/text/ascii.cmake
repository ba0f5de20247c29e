# The byte-wise ASCII rules (ascii.h), header only: a target of their own, so that a build that
# needs nothing else of the text rules (the service stand-in's own) takes them alone.
add_library(playtally_ascii INTERFACE)
target_include_directories(playtally_ascii INTERFACE ${CMAKE_CURRENT_LIST_DIR}/..)
