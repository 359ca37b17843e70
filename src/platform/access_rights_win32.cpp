// A new file takes its folder's rights and owner, as a copied file does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/access_rights.h"

#include <string>
#include <vector>

#include "platform/file_system_win32.h"
#include "platform/system_error.h"

namespace {

// A security descriptor the system allocated, freed when it goes.
struct Descriptor {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  ~Descriptor() {
    if (sd) LocalFree(sd);
  }
};

// The DACL in the system's text form, "D:P(A;;FA;;;SY)...", where the
// inherited entries are marked as such.
std::string daclText(const Descriptor& descriptor) {
  LPSTR text = nullptr;
  std::string result;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
          descriptor.sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
          nullptr) &&
      text)
    result = text;
  if (text) LocalFree(text);
  return result;
}

// The answers of a file system without security descriptors, or of a
// process that may not set this one, as opposed to a failing disk.
bool notHeld(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_ACCESS_DENIED ||
         error == ERROR_PRIVILEGE_NOT_HELD;
}

}  // namespace

// The new file starts with the DACL its folder hands down; an archive whose
// own DACL differs (entries of its own, or none handed down) gets that one.
// Read-only, hidden and system marks follow once it is in place.
Status matchAccessRights(const File& model, File& file, bool,
                         std::vector<std::string>* notKept) {
  const std::string what = "cannot set the access rights of " + file.path();
  Descriptor from, to;
  DWORD error = GetSecurityInfo(model.native(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                &from.dacl, nullptr, &from.sd);
  if (error == ERROR_SUCCESS)
    error = GetSecurityInfo(file.native(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &to.dacl, nullptr, &to.sd);
  // Nothing to compare: a file system that keeps no descriptors.
  if (notHeld(error)) return Status();
  if (error != ERROR_SUCCESS) return systemFailure(what, error);
  const std::string wanted = daclText(from);
  if (wanted == daclText(to)) return Status();

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(from.sd, &control, &revision);
  // Unprotected, the entries handed down are taken from the folder again,
  // as the source's were.
  SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION | (control & SE_DACL_PROTECTED
                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
  std::wstring wide = systemPath(file.path());
  error = SetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, which, nullptr,
                                nullptr, from.dacl, nullptr);
  if (error == ERROR_SUCCESS) return Status();
  if (!notHeld(error)) return systemFailure(what, error);
  notKept->push_back("security descriptor " + wanted + " (" +
                     systemFailure(what, error).reason + ")");
  return Status();
}

Status matchOwner(const File&, File&) { return Status(); }

// Windows keeps no such bits, and a write takes nothing from a file.
Status matchPrivileges(const File&, File&, Privileges* kept,
                       std::vector<std::string>*) {
  *kept = Privileges();
  return Status();
}

Status restorePrivileges(File&, const Privileges&, std::vector<std::string>*) {
  return Status();
}
