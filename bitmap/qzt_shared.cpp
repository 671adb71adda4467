// Opening an input, the small helper shared by the modules of qzt.
#include "qzt_shared.h"

qzt_status open_input(const char *name, file_ptr &f) {
  return open_regular_file(name, f) == file_status::ok ? qzt_status::ok : qzt_status::cannot_read;
}
