// Text comparisons that every program needs alike.
#pragma once

// Compares two zero-terminated texts without regard to the case of ASCII letters, as
// strcasecmp and _stricmp do: negative, 0 or positive.
int compare_ignoring_case(const char *a, const char *b);
