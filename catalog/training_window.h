// The window that tree item "赞助会员培训班" opens.
#pragma once

#include "common/config.h"
#include "host/layout.h"

namespace catalog {

inline constexpr const char* kTrainingWindow = "TrainingWindow";
inline constexpr const char* kTrainingBrowser = "超文本浏览框1";
host::WindowDef TrainingWindowDef(const common::Config& config);

}  // namespace catalog
