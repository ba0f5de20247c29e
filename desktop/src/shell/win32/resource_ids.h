#pragma once
// Resource numbers shared by the program's resource script and the code that loads them.

// The application icon. Explorer shows the icon with the lowest number as the program's own.
#define PLAYTALLY_IDI_APP 1 // NOLINT(modernize-macro-to-enum): windres reads it and knows no enums
