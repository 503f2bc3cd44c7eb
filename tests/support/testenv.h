#pragma once

#include <QString>

namespace vantor::test {

// Points HOME and the XDG folders at a fresh temporary folder that lives as long
// as the process. Called by the test main before the application starts.
void IsolateFolders();
// The temporary folder of this process.
QString TestRoot();

// Paths of the source tree, the build tree and a built program (tools/..).
QString SourceDir();
QString BuildDir();
QString ToolPath(const QString& relative);

// A loopback address for this test in 127.1.0.0 - 127.254.255.253, derived
// from the test's name so tests that run side by side use different addresses.
QString LoopbackFor(const QString& testName);
// The same for the running GoogleTest test.
QString CurrentTestLoopback();

} // namespace vantor::test
