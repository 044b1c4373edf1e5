// Export macro of the framework library.
#pragma once

#if defined(TESSALY_BUILD)
#define TESSALY_API __declspec(dllexport)
#elif defined(_WIN32)
#define TESSALY_API __declspec(dllimport)
#else
#define TESSALY_API
#endif
