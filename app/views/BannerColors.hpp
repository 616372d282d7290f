// A banner's named colour as the kit's colour of that name.
#pragma once

#include "app/lifecycle/BannerDisplayable.hpp"
#include "ui/theme/PMColor.hpp"

namespace pellmark {

PMColor bannerColor(BannerColor color);

} // namespace pellmark
