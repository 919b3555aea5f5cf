# The writer: build_image and generate_images, and a tool that times SOIL's BMP save alone.
kt_add_bench(writer_bench SOURCES writer_bench.cpp LIBS ktcodec)
add_executable(soil_save_timer soil_save_timer.cpp)
target_link_libraries(soil_save_timer PRIVATE soil::soil kt_warnings)
