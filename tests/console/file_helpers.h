#pragma once

#include <string>

// Narrow-path file helpers for the console tests: paths are bytes in the
// ANSI code page, as the console itself names files.
namespace console_test {

void PutFile(const std::string& strPath, const std::string& strBytes);
// Contents of the file, or "<missing>" when it cannot be read.
std::string GetFile(const std::string& strPath);
bool Exists(const std::string& strPath);
void RemoveFile(const std::string& strPath);
void MakeFolder(const std::string& strPath);
// Hidden / system / read-only as the platform knows them: attributes on
// Windows; on Linux a hidden file is made by the caller's dotted name,
// a system entry is a FIFO, read-only drops every write permission.
void MakeReadOnly(const std::string& strPath);
void MakeWritable(const std::string& strPath);
void MakeHidden(const std::string& strPath);
// Creates a system entry named strPath holding strBytes where the platform
// can (Windows); a FIFO on Linux.
void MakeSystemFile(const std::string& strPath, const std::string& strBytes);
// Names of the entries of a folder, sorted, without "." and "..".
std::string ListFolder(const std::string& strPath);
// The path with every '/' turned into '\\', as a program's own path reads.
std::string BackslashForm(std::string strPath);
// The path with every '\\' turned into '/', as the installation root reads.
std::string SlashForm(std::string strPath);

}  // namespace console_test
