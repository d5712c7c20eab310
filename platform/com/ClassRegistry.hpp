// The per-user class registry seen from the server's side: DllRegisterServer
// and DllUnregisterServer add and remove the lines of their classes in
// $XDG_DATA_HOME/mellix/classes (format in mellix/com_impl.h). The file is
// rewritten through a temporary file and a rename, under a lock file, so a
// reader never sees half of it and two writers do not lose each other's lines.
#pragma once

#include <span>
#include <string>

#include "mellix/com.h"

namespace com {

using namespace mellix;

// The absolute path of the loaded module (shared library or program) that
// holds `address`, with symbolic links resolved; "" when unknown.
std::string ModulePath(const void* address);

// Registers each class as served by `library`, replacing older lines for the
// same classes. SELFREG_E_CLASS when the registry cannot be written.
HRESULT RegisterClasses(std::span<const CLSID> classes, const std::string& library);
// Removes the lines of these classes; S_OK also when there were none.
HRESULT UnregisterClasses(std::span<const CLSID> classes);

}  // namespace com
