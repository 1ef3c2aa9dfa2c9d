/* Fuzz corpus input declaring an enum with a floating-point underlying type. */
enum E : float { A };
