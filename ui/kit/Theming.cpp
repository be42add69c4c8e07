#include "ui/kit/Theming.h"

namespace ombry::ui
{
bool themingEnabled = false;
} // namespace ombry::ui
