// The portable archive (--tar FILE.tar.gz): the application directory as one gzip-compressed tar
// archive with a single top directory NAME/, which any user unpacks anywhere (tar xf FILE.tar.gz)
// and runs without root or an installed Java. Its entries carry the modes a user's umask keeps
// (0755 and 0644, nothing group- or world-writable, which the launcher's archive checks ask for),
// owner root, and whole-second times, as tar keeps them.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace lvrpack {

struct CTarRequest {
    std::string file;                // the archive to write
    std::string name;                // its top directory
    std::string appDir;              // the application's directory
    std::vector<std::string> files;  // what goes in, relative to appDir (directories whole)
    /// Run on the staged copy of the directory, with every time already in whole seconds, before it
    /// is archived (a class-data archive sealed to those times is made here); may be empty.
    std::function<void(const std::string& home)> prepare;
    /// Run, if set, on the top directory as tar unpacks the written archive (its entries' modes and
    /// times) before the archive takes file's name; throws when the archive will not do.
    std::function<void(const std::string& home)> verify;
};

/// Writes request.file (replacing it); returns its size in bytes.
uint64_t BuildTar(const CTarRequest& request);

}  // namespace lvrpack
