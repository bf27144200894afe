// The name a target folder gets on its folder line.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pelmak {

// The label of the volume when `path` is the root of a mounted CD or DVD
// (iso9660, udf), "" for an unlabelled one; nullopt for anything else.
std::optional<std::string> CdromVolumeLabel(const std::string& path);

// The folder's own name: the last component of the path ("." and ".." are
// resolved first).
std::string OwnFolderName(const std::string& registered);

using VolumeLabelLookup = std::function<std::optional<std::string>(const std::string&)>;

// Folder name only (path_form false): the own name, unless the registered
// path ends with "/", which is kept; path form: the path as registered. A
// text ending in "/" that is a CD root becomes the volume label.
std::string DisplayName(const std::string& registered, bool path_form,
                        const VolumeLabelLookup& label = CdromVolumeLabel);

}  // namespace pelmak
