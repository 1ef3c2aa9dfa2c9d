/* Corpus input where A is 0, B 5, C 6, D repeats 0. */
enum E : uint8_t { A, B = 5, C, D = A, };
enum F;
enum G { X, Y }
