#pragma once
// Overlay mounts show the files of their layers (a lower, read-only folder
// and an upper one) under another device: one file reached through the
// overlay and in its layer looks like two. The identity of a file seen
// through an overlay is that of the layer's file it shows.
#include <cstdint>
#include <string>

namespace pgr {

// dev and ino of the file at path as stat saw them (not a folder); when path
// lies on an overlay mount and one of its layers holds that very file (the
// same inode number under the same name), they become that file's.
// Otherwise left as they are. Any thread.
void toLayerIdentity(const std::string& path, std::uint64_t& dev, std::uint64_t& ino);
// False only for a device already known to be no overlay's, whose files
// toLayerIdentity leaves as they are (a caller may spare finding the path).
bool mayShowLayers(std::uint64_t dev);

}  // namespace pgr
