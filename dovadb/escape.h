#pragma once

#include <string>
#include <string_view>

namespace dovadb {

// Appends `bytes` as printable ASCII: a backslash becomes "\\" and every
// byte outside space to tilde becomes "\xHH", so no stored name can reach
// a terminal or a script as a control character.
void AppendEscaped(std::string& out, std::string_view bytes);

std::string Escaped(std::string_view bytes);

// The same between single quotes, as messages name a value.
std::string Quoted(std::string_view bytes);

// A file path for messages: the same, but its backslashes stay single, as
// a Windows path is read.
std::string PrintablePath(std::string_view path);

// Appends a text that is already printable ASCII (as escaped above) as a
// JSON string.
void AppendJsonString(std::string& out, std::string_view printable);

}  // namespace dovadb
