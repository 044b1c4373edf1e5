// Result codes of the framework's steps: 0 is done, anything else a failure.
#pragma once

typedef long CmResult;

enum : long {
    CM_OK = 0,
    CM_ERROR_FAILURE = 10001,
    CM_ERROR_OUT_OF_MEMORY = 10002,
    CM_ERROR_NULL_POINTER = 10005,
    CM_ERROR_INVALID_ARG = 10006,
    CM_ERROR_PARTIAL_DATA = 10009,
};
