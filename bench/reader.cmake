# The reader: extraction of one large picture, and the scanner's cost against the number of
# rectangles it finds.
kt_add_bench(reader_bench SOURCES reader_bench.cpp LIBS ktcodec)
