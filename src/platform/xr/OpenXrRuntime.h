#pragma once
// The OpenXR backend: a real headset through the system's OpenXR loader and runtime. Only present when
// the build found the loader (PUZZLER_HAVE_OPENXR).

#include <xr/Runtime.h>

#include <memory>
#include <string>

namespace xr {

// The instance and the head-mounted system, or null with the reason in `why` (no runtime installed, no
// headset connected, a build without the loader).
std::unique_ptr<Runtime> CreateOpenXrRuntime(std::string& why);

}  // namespace xr
