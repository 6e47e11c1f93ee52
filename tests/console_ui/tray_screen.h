#pragma once

#include <windows.h>

#include <vector>

// Which of the given icons the taskbar's notification area shows, found
// by comparing the screen with each icon drawn at the small-icon size.
// 0 when none of them is there. pCenter, if given, receives the middle
// of the icon on the screen.
UINT ShownTrayIcon(HMODULE hIcons, const std::vector<UINT>& candidates, POINT* pCenter = nullptr);
