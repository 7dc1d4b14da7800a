# The fuzz targets (one per .cpp of fuzz/) and the libraries whose readers they feed; shared by the libFuzzer
# programs of the clang build and the replay test program of the normal build. Targets not listed feed the
# script VM.
file(GLOB IQ_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set(IQ_FUZZ_LIBS_NavMeshReaderFuzz iq_pathlib)
set(IQ_FUZZ_LIBS_WaypointsReaderFuzz iq_pathlib)
set(IQ_FUZZ_LIBS_OccluderShapeFuzz iq_pathlib)
set(IQ_FUZZ_LIBS_CurveFuzz iq_anim)
set(IQ_FUZZ_LIBS_AnimStateFuzz iq_anim iq_saves)
set(IQ_FUZZ_LIBS_SoundProjectFuzz iq_platform_audio)
# The Animatix library's manager reaches the application's input layer and system, which come in whole.
set(IQ_FUZZ_LIBS_AnimatixSceneFuzz iq_animatix iq_ui iq_app iq_script_host iq_render iq_resources)
set(IQ_FUZZ_LIBS_AnimatixAtlasFuzz iq_animatix iq_ui iq_app iq_script_host iq_render iq_resources)
set(IQ_FUZZ_LIBS_ShaderCacheFuzz iq_render iq_resources)
set(IQ_FUZZ_LIBS_PhysicsShapeCacheFuzz iq_physics iq_world iq_console iq_anim)
set(IQ_FUZZ_LIBS_ImageReaderFuzz iq_platform_gfx)
set(IQ_FUZZ_LIBS_GeometryMetaFuzz iq_render iq_resources)
set(IQ_FUZZ_LIBS_FontFileFuzz iq_render iq_resources)
set(IQ_FUZZ_LIBS_PackfileReaderFuzz iq_platform_physkit)
set(IQ_FUZZ_LIBS_DataPackageFuzz iq_core)
set(IQ_FUZZ_LIBS_KeyValueFileFuzz iq_core)
set(IQ_FUZZ_LIBS_ResourceIniFuzz iq_render iq_resources)
set(IQ_FUZZ_LIBS_SoundSampleFuzz iq_platform_audio)
set(IQ_FUZZ_LIBS_VideoFileFuzz iq_render iq_platform_video)
# The console variables are globals only: their library comes in whole, or the linker drops them.
set(IQ_FUZZ_LIBS_ConsoleLineFuzz iq_console)
set(IQ_FUZZ_WHOLE_ConsoleLineFuzz iq_console)

# iq_fuzz_target_libs(NAME OUT [WHOLE_OUT]) - the libraries target NAME links, and those it links whole.
function(iq_fuzz_target_libs name out)
  if(DEFINED IQ_FUZZ_LIBS_${name})
    set(${out} ${IQ_FUZZ_LIBS_${name}} PARENT_SCOPE)
  else()
    set(${out} iq_script_vm PARENT_SCOPE)
  endif()
  if(ARGC GREATER 2)
    set(${ARGV2} "${IQ_FUZZ_WHOLE_${name}}" PARENT_SCOPE)
  endif()
endfunction()
