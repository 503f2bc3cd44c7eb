#pragma once

namespace vantor {

// The library of the module start-up, loaded on Windows Vista and later from
// the system folder only (never by bare name through the search path); a
// missing library is not an error. Nothing is loaded on other systems.
void LoadStartLibrary();
void FreeStartLibrary();

} // namespace vantor
