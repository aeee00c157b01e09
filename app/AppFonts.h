#pragma once

// The eight application fonts, registered in their fixed order.
namespace AppFonts {
void load();
}
