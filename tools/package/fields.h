// The fields of an application's package, checked before anything is made, as Debian's rules have
// them (the strictest of the formats'): a value that dpkg or lintian refuses, or one that would add a
// line or a field of its own, is refused with the reason.
#pragma once

#include <string>

namespace lvrpack {

/// Why name is no Debian package name (lower-case letters, digits, "+", "-", "."; at least two,
/// starting with a letter or digit), or empty when it is one.
std::string PackageNameProblem(const std::string& name);
/// Why version is no Debian version ([epoch:]upstream[-revision]), or empty when it is one.
std::string PackageVersionProblem(const std::string& version);
/// Why text cannot be a one-line control field value (empty, control characters, not UTF-8), or empty.
std::string FieldTextProblem(const std::string& text);
/// Why text is no maintainer a package may name: one contact "Name <user@host>" with a name, an
/// address and a host that is a domain name (not localhost), nobody called root; or empty.
std::string MaintainerProblem(const std::string& text);
/// Why text cannot be the synopsis of package name's description: as FieldTextProblem, and neither
/// a single word nor starting with the package's name (Debian's policy forbids both); or empty.
std::string DescriptionProblem(const std::string& text, const std::string& name);

/// Whether version has no Debian revision, which makes it a native package (its changelog is
/// changelog.gz, not changelog.Debian.gz).
bool IsNativeVersion(const std::string& version);
/// Whether s is well-formed UTF-8.
bool IsUtf8(const std::string& s);
/// text without the spaces and tabs at either end.
std::string Trimmed(const std::string& text);

}  // namespace lvrpack
