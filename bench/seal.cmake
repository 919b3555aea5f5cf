# Sealing: the key derivation and sealing and opening one part.
kt_add_bench(seal_bench SOURCES seal_bench.cpp LIBS ktcore)
