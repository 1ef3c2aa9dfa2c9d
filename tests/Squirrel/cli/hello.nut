print("hello " + vargv[0] + " " + vargv[1] + " " + vargv.len() + "\n");
