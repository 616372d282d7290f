// What the authorisation handler reads from a message about the acting
// process and the files it names. Only the paths and the signer class come
// from the message alone; identity facts are read only when the installed
// rules can use them.
#pragma once

#include <string>

#include "core/policy/ProcessIdentity.hpp"
#include "core/policy/ProcessInfo.hpp"
#include "core/policy/SignerType.hpp"
#include "platform/es/ESMessage.hpp"

namespace pellmark {

// Code-signing flag bits the class is read from.
inline constexpr std::uint32_t csValid = 0x1;
inline constexpr std::uint32_t csAdhoc = 0x2;

// What a path the kernel could not name reads as.
inline constexpr const char* unknownPathText = "<unknown>";

// The signer class told by the message alone: platform binary, then
// ad-hoc, then invalid, then a team identifier (developer), else ad-hoc.
SignerType coarseSignerType(const ESProcess& process);

// pid, ppid, signing and team identifier and the coarse class: what every
// activity event records about the process.
ProcessInfo makeProcessInfo(const ESProcess& process);

// The file's path as given, or "<unknown>".
std::string rawPathOf(const ESFile& file);

// The destination of a rename before normalisation: the existing file, or
// the directory joined with the new name by one "/" ("<unknown>" for an
// empty name).
std::string renameDestinationPath(const ESEventRename& rename);

// The cdhash as identity bytes; absent when all twenty are zero.
std::optional<Bytes> cdhashOf(const ESProcess& process);

} // namespace pellmark
