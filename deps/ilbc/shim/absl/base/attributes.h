/* The one attribute the iLBC headers take from this library. */
#pragma once
#define ABSL_MUST_USE_RESULT __attribute__((warn_unused_result))
