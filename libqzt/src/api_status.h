// The public results of the format's own statuses: what the C interface returns for each
// outcome of the header, body, BMP and codec checks.
#pragma once

#include "qzt.h"
#include "status_codes.h"

#define QZT_TEXT_OF(x) #x
#define QZT_TEXT(x) QZT_TEXT_OF(x)
#define QZT_VERSION_TEXT QZT_TEXT(QZT_VERSION_MAJOR) "." QZT_TEXT(QZT_VERSION_MINOR) "." QZT_TEXT(QZT_VERSION_PATCH)

// The result for a status of the format's checks (QZT_ERROR_ARGUMENT for none of them).
qzt_result result_of(qzt_status s);
