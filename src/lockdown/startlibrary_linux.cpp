/*
 * Does nothing on Linux, since no start-up library is loaded here.
 */
#include "lockdown/startlibrary.h"

namespace vantor {

void LoadStartLibrary() {}
void FreeStartLibrary() {}

} // namespace vantor
