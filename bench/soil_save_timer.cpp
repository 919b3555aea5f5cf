// Times SOIL's BMP save alone: reads raw RGB bytes (width x height x 3) and saves them once.
// Usage: soil_save_timer RAW WIDTH HEIGHT OUT.bmp   -> prints the save's seconds.
#include <SOIL/SOIL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: soil_save_timer RAW WIDTH HEIGHT OUT.bmp\n");
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height * 3) {
        std::fprintf(stderr, "soil_save_timer: raw file too short\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const int ok = SOIL_save_image(argv[4], SOIL_SAVE_TYPE_BMP, width, height, 3, rgb.data());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f\n", took.count());
    return ok ? 0 : 1;
}
