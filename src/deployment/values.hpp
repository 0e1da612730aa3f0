// The deployment's fixed values: which hosts the program talks to, which server keys it
// expects, and whose signatures it trusts. Each build carries one set (see CMakeLists.txt).
#pragma once

#ifdef PIXELSHROUD_TEST_DEPLOYMENT
#include "deployment/test_values.hpp"
#else
#include "deployment/publisher.hpp"
#endif
