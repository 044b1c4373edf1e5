# The setup wizard's sample sound "Audio.gsm" in the output folder, made at
# build time: a sentence spoken by espeak-ng, brought to 8 kHz 16-bit mono
# by sox, coded with libgsm (its sources from the deps step, compiled for the
# build machine) into a RIFF "VLMR" file. Without espeak-ng, sox, a host C
# compiler or the sources the file is left out, with a warning: the wizard
# then says it cannot find the sample, and the tests that play it skip.
set(sample_sentence "Hello. This is the sample sound of the audio setup wizard. If you can hear this sentence clearly, your speakers are working.")
set(gsm_sources ${VELMAR_DEPS_PREFIX}/../src/gsm)

find_program(ESPEAK_NG espeak-ng)
find_program(SOX sox)
find_program(HOST_CC NAMES cc gcc)
if(NOT ESPEAK_NG OR NOT SOX OR NOT HOST_CC OR NOT EXISTS ${gsm_sources}/src/gsm_encode.c)
  message(WARNING "espeak-ng, sox, a host C compiler or the libgsm sources are missing: no Audio.gsm")
  return()
endif()

set(sample_dir ${CMAKE_BINARY_DIR}/sample-sound)
set(writer ${sample_dir}/GsmSampleWriter)
set(sample ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/Audio.gsm)
set(gsm_files add code decode gsm_create gsm_destroy gsm_encode gsm_option long_term lpc preprocess rpe short_term table)
list(TRANSFORM gsm_files PREPEND ${gsm_sources}/src/)
list(TRANSFORM gsm_files APPEND .c)

add_custom_command(OUTPUT ${writer}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${sample_dir}
  COMMAND ${HOST_CC} -O2 -w -DSASR -DNeedFunctionPrototypes=1 -I${gsm_sources}/inc
          ${CMAKE_SOURCE_DIR}/tools/gsm-sample/GsmSampleWriter.c ${gsm_files} -o ${writer}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/gsm-sample/GsmSampleWriter.c
  COMMENT "Building the sample sound writer for the build machine")
add_custom_command(OUTPUT ${sample}
  COMMAND ${ESPEAK_NG} -v en -s 150 -w ${sample_dir}/speech.wav ${sample_sentence}
  COMMAND ${SOX} ${sample_dir}/speech.wav -r 8000 -c 1 -b 16 -e signed-integer -L -t raw ${sample_dir}/speech.raw
  COMMAND ${writer} ${sample_dir}/speech.raw ${sample}
  DEPENDS ${writer} ${CMAKE_SOURCE_DIR}/cmake/SampleSound.cmake
  COMMENT "Speaking, resampling and coding the wizard's sample sound")
add_custom_target(sample_sound ALL DEPENDS ${sample})
