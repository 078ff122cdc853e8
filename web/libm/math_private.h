#include "glibc-shim.h"
