#pragma once

// The main modes the grinding components tell apart; every other main mode is Other.
enum class MainMode { Other, Classic, Time, Library, Settings, Purge };
