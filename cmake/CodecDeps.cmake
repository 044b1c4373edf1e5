# The codec libraries that tools/deps builds from Debian's source packages,
# as imported targets: velmar::gsm, velmar::ilbc, velmar::avcodec (the
# G.723.1 coder and an independent iLBC decoder, with libavutil) and
# velmar::speexdsp (its jitter buffer, for the benchmark; <speex/speex_jitter.h>),
# velmar::sonic (playout time-scaling; <sonic.h>) and velmar::spandsp (packet-loss
# concealment for codecs without their own; <spandsp.h>).
if(NOT VELMAR_DEPS_PREFIX OR NOT EXISTS "${VELMAR_DEPS_PREFIX}/lib/libilbc.a")
  message(FATAL_ERROR "VELMAR_DEPS_PREFIX must name a prefix built by tools/deps (./run passes it)")
endif()

function(velmar_import_codec name library include_dir)
  # A prefix from an older recipe lacks the newer libraries: say so here
  # rather than fail at the link.
  if(NOT EXISTS "${VELMAR_DEPS_PREFIX}/lib/${library}")
    message(FATAL_ERROR "${VELMAR_DEPS_PREFIX} has no ${library}: pass the prefix this checkout's tools/deps prints")
  endif()
  add_library(velmar::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(velmar::${name} PROPERTIES
    IMPORTED_LOCATION "${VELMAR_DEPS_PREFIX}/lib/${library}"
    INTERFACE_INCLUDE_DIRECTORIES "${VELMAR_DEPS_PREFIX}/include/${include_dir}")
endfunction()

velmar_import_codec(gsm libgsm.a gsm)
velmar_import_codec(ilbc libilbc.a ilbc)
velmar_import_codec(avutil libavutil.a "")
velmar_import_codec(avcodec libavcodec.a "")
velmar_import_codec(speexdsp libspeexdsp.a speexdsp)
velmar_import_codec(sonic libsonic.a sonic)
velmar_import_codec(spandsp libspandsp.a spandsp)
set_property(TARGET velmar::avutil PROPERTY INTERFACE_LINK_LIBRARIES bcrypt user32)
set_property(TARGET velmar::avcodec PROPERTY INTERFACE_LINK_LIBRARIES velmar::avutil ole32 user32)
