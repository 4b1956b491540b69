# Sources compiled on their own even in a batched build: each defines, at file scope, a helper,
# constant or type whose name another source of the same target also defines, so the two
# cannot share a batch. Names are relative to the project; the property belongs to the
# directory that made the target.
function(engine_compile_alone target_dir)
  if(target_dir MATCHES "^tests" AND NOT ENGINE_TESTS)
    return()
  endif()
  foreach(src ${ARGN})
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${src}
      DIRECTORY ${PROJECT_SOURCE_DIR}/${target_dir}
      PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

engine_compile_alone(engine/base engine/base/FileUtils.cpp)
engine_compile_alone(engine/renderer engine/renderer/ImageContainers.cpp)
engine_compile_alone(engine/2d
  engine/2d/text/FontFNT.cpp engine/2d/text/Label.cpp engine/2d/text/LabelTextFormatter.cpp
  engine/2d/text/FontAtlasCache.cpp engine/2d/text/FontCharMap.cpp
  engine/2d/particles/ParticleSystemQuad.cpp)
engine_compile_alone(engine/platform engine/platform/SystemFontRenderer.cpp)
engine_compile_alone(engine/audio engine/audio/AudioPlayer.cpp)
engine_compile_alone(tools/bundle
  tools/bundle/Effects.cpp tools/bundle/HeroArt.cpp tools/bundle/InterfaceArt.cpp tools/bundle/Sounds.cpp)
engine_compile_alone(services
  services/net/PlayerSecret.cpp services/LocalNotifications.cpp services/Pellimora.cpp
  services/WeiXinHandle.cpp)
engine_compile_alone(game
  game/state/SingletonState.cpp game/results/GameOverLayer.cpp game/results/MatchOverLayer.cpp)
engine_compile_alone(tests
  tests/broker/BrokerServerTest.cpp
  tests/services/net/GCHelperTest.cpp)
engine_compile_alone(tests/engine
  tests/engine/2d/text/FontFreeTypeTest.cpp tests/engine/2d/text/LabelTest.cpp
  tests/engine/audio/QuietOutputTest.cpp tests/engine/widgets/EditBoxTest.cpp
  tests/engine/widgets/ScrollViewTest.cpp tests/engine/widgets/TableViewTest.cpp
  tests/engine/physics/PhysicsContactTest.cpp tests/engine/physics/PhysicsWorldTest.cpp
  tests/engine/platform/IMEDispatcherTest.cpp tests/engine/renderer/BlockDecoderTest.cpp)
