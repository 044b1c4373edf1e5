// A printer that Wine's PostScript driver serves and that prints to files
// (port "FILE:"), with a small PPD of our own describing A4 and Letter pages
// at 300 and 600 dpi; installed when missing and made the default printer. Used by the
// printing tests and the demo host; idempotent.
#pragma once

constexpr const char* kTestPrinterName = "Quadrel PostScript File";

// True when the printer exists and is the default one.
bool InstallTestPrinter();
