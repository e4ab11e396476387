// Helpers of the pack tests: running lvr-pack, the expected bytes of a packed file, and the ZIP and
// Java tools that read one.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace packtest {

/// Runs lvr-pack with args.
lvrtest::RunResult RunPack(const std::vector<std::string>& args);

/// Little-endian fields.
std::string Le32(uint32_t v);
uint32_t Get32(const std::string& s, size_t at);
void Set32(std::string& s, size_t at, uint32_t v);

/// The image with its one archive-length slot set to archiveSize (4 bytes LE, 4 zero bytes).
std::string Patched(std::string image, uint32_t archiveSize);
/// A MakeZip archive (one entry, no comment bytes) as it must read once shift bytes precede it and a
/// comment of commentLength bytes follows it.
std::string RebasedZip(std::string zip, uint32_t shift, uint16_t commentLength);
/// The whole file lvr-pack must write for a MakeZip archive.
std::string ExpectedApp(const std::string& image, const std::string& config, const std::string& zip,
                        const std::string& comment);

/// The embedded configuration text of a packed file whose launcher image has imageSize bytes, read
/// back through its text length field.
std::string EmbeddedText(const std::string& app, size_t imageSize, size_t archiveSize, size_t commentSize);

/// Absolute path of a program on PATH, or empty.
std::string FindProgram(const std::string& name);
/// This build's runtime's java command.
std::string Java();
/// A manifest with just this main class (CR LF breaks, as the jar tool writes them).
std::string Manifest(const std::string& mainClass);

/// A valid PNG image of width x height pixels, all one colour.
std::string MakePng(uint32_t width, uint32_t height);

/// Checks that unzip -t and jar tf read the file cleanly; returns jar tf's listing.
std::string CheckZipTools(const std::string& file);

}  // namespace packtest
