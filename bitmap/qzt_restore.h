// -d and -x: a QZT file back to its BMP, or any other file through the import plug-ins.
#pragma once

// Does the whole -d or -x work for the file (a -x run when export_name is set) and returns;
// every failure ends the process.
void qzt_restore(const char *name);

// Why a stored name cannot be used as an output name in the current directory, or null when it
// can: it must be a plain file name.
const char *unsafe_stored_name(const char *name);
