// Export macro of the session library's own members.
#pragma once

#if !defined(_WIN32)
#define DRUMVEL_API
#elif defined(DRUMVEL_BUILD)
#define DRUMVEL_API __declspec(dllexport)
#else
#define DRUMVEL_API __declspec(dllimport)
#endif
