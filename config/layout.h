// The layout of an application executable, written by lvr-pack (tools/) and read by the launcher
// (config/embedded.cpp): launcher image with its archive-length slot, configuration text, text length,
// integrity field, archive, archive comment. Defined here once so that the writer and the reader
// cannot drift apart. Plain constants only: the launcher is built without the C++ library.
#pragma once

enum {
    /// What the archive-length slot reads as in the launcher as built, before an archive is packed in.
    UNPATCHED_ARCHIVE_LENGTH = 1386,
    /// The slot: 8 bytes that take the archive's length (the launcher reads the first 4 as a
    /// little-endian signed number), then the 8-byte marker the generator finds the slot by.
    ARCHIVE_SLOT_VALUE_SIZE = 8,
    ARCHIVE_SLOT_MARKER_SIZE = 8,
    ARCHIVE_SLOT_SIZE = ARCHIVE_SLOT_VALUE_SIZE + ARCHIVE_SLOT_MARKER_SIZE,
    /// The fields between the configuration text and the archive.
    TEXT_LENGTH_SIZE = 4,
    INTEGRITY_SIZE = 16,
    /// The archive's end-of-central-directory record is searched for backwards in the last
    /// ZIP_REMARK_WINDOW bytes of the file, so the comment after it may be ZIP_MAX_COMMENT bytes long.
    ZIP_RECORD_SIZE = 22,
    ZIP_MAX_COMMENT = 51200,
    ZIP_REMARK_WINDOW = ZIP_MAX_COMMENT + ZIP_RECORD_SIZE,
};

/// The slot's 16 bytes as built, as an initialiser: UNPATCHED_ARCHIVE_LENGTH little-endian in 8 bytes,
/// then the marker, seven characters (letters alternating with digits) and a zero byte. A macro and not
/// an array, because an array used anywhere else in the launcher would put a second copy of the marker
/// into its image, and the generator must find exactly one.
#define LVR_ARCHIVE_SLOT_AS_BUILT                                                                                   \
    {                                                                                                               \
        UNPATCHED_ARCHIVE_LENGTH & 0xFF, (UNPATCHED_ARCHIVE_LENGTH >> 8) & 0xFF,                                    \
            (UNPATCHED_ARCHIVE_LENGTH >> 16) & 0xFF, (UNPATCHED_ARCHIVE_LENGTH >> 24) & 0xFF, 0, 0, 0, 0, 'L', '7', \
            'V', '3', 'R', '9', 'K', 0                                                                              \
    }
