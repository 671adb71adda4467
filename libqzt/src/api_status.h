// The version text of the public interface, made from the numbers in qzt.h.
#pragma once

#include "qzt.h"

#define QZT_TEXT_OF(x) #x
#define QZT_TEXT(x) QZT_TEXT_OF(x)
#define QZT_VERSION_TEXT QZT_TEXT(QZT_VERSION_MAJOR) "." QZT_TEXT(QZT_VERSION_MINOR) "." QZT_TEXT(QZT_VERSION_PATCH)
