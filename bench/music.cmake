# Processor time the music takes: rendering alone, and the whole player on SDL's dummy
# driver (which plays in real time).
if(KTPIC_GUI)
  kt_add_bench(music_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/music_bench.cpp
    LIBS ktcracktro ktmusic ktresources)
endif()
