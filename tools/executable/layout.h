// The generated executable as the launcher reads it: launcher image with its archive-length slot,
// configuration text, text length, integrity field, archive, archive comment. lvr-pack writes it and
// inspects it with the same rules the launcher applies, so it refuses what the launcher would misread.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "config/layout.h"

namespace lvrpack {

/// The slot as built: the build value little-endian in 8 bytes, then its marker (config/layout.h).
extern const char kSlotPattern[ARCHIVE_SLOT_SIZE];
const size_t kSlotValueSize = ARCHIVE_SLOT_VALUE_SIZE;
const int32_t kSlotBuildValue = UNPATCHED_ARCHIVE_LENGTH;
/// The launcher looks for the end record in the last kSearchWindow bytes: a comment of at most
/// kMaxComment bytes.
const size_t kMaxComment = ZIP_MAX_COMMENT;
const size_t kSearchWindow = ZIP_REMARK_WINDOW;
/// The zero-filled integrity field between the text length and the archive.
const size_t kIntegritySize = INTEGRITY_SIZE;
/// Every offset in the file is a signed 32-bit number for the launcher.
const uint64_t kMaxFileSize = 0x7FFFFFFF;

/// Offset of the one unpatched archive-length slot in a launcher image; throws when there is none,
/// more than one, or the image is already an application.
size_t FindArchiveLengthSlot(const std::string& image, const std::string& path);
/// Writes S into the slot: 4 bytes little-endian, then 4 zero bytes.
void PatchArchiveLength(std::string& image, size_t slot, uint32_t archiveSize);

/// The comment length the launcher derives from the last n bytes of a file (n at least the search
/// window, or the whole file): bytes after the last end-record signature in the window, or -1.
int64_t LauncherCommentLength(const char* tail, size_t n);

/// Throws when the launcher could not take text whole as its embedded configuration.
void CheckConfiguration(const std::string& text, const std::string& path);
/// Whether a line of text sets key, by the launcher's line grammar (a leading UTF-8 mark skipped);
/// the first such line's value goes to value.
bool FindSetting(const std::string& text, const char* key, std::string* value = nullptr);
/// Every value of key, in text order.
std::vector<std::string> FindSettings(const std::string& text, const char* key);

/// The configuration text embedded in an application executable; throws when it is not one.
std::string EmbeddedConfiguration(const std::string& path);
/// Prints the layout of an application executable on standard output; throws when it is not one.
void Inspect(const std::string& path);

}  // namespace lvrpack
