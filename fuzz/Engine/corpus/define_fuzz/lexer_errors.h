enum E { A = 0x123456789 };
/* open