#pragma once
// The games the Epic Games launcher has installed: one JSON manifest (*.item) per installed item
// in the launcher's Manifests folder under ProgramData.

#include "state/installed_game.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playtally {

// Whether `id` may be sent as an Epic catalog item id: ASCII letters and digits only.
bool isEpicCatalogId(std::string_view id);

// The Manifests folder below `programData` (the ProgramData environment variable), or below
// C:\ProgramData when that is not set.
std::string epicManifestFolder(const std::optional<std::string>& programData);

// Whether the file's extension is "item" in any ASCII case, as the platform's path functions
// define the extension.
bool isEpicManifestName(const std::filesystem::path& file);

// The game a manifest's text describes; nothing when it is not JSON, describes an add-on, an
// unfinished install or something other than a game, or lacks a required member.
std::optional<InstalledGame> parseEpicManifest(std::string_view text);

// Every game whose manifest is in `folder`, in listing order. Never fails.
std::vector<InstalledGame> readEpicManifests(std::string_view folder);

} // namespace playtally
