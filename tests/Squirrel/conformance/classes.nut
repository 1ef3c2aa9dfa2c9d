// Classes: members, constructors, inheritance, statics, attributes, instances.
class Animal
{
    name = null;
    sound = "...";
    static stats = { count = 0 };
    constructor(n) { name = n; Animal.stats.count++; }
    function speak() { return name + " says " + sound; }
    function kind() { return "animal"; }
}
class Dog extends Animal
{
    sound = "woof";
    constructor(n) { base.constructor(n + "!"); }
    function kind() { return "dog/" + base.kind(); }
}
local a = Animal("cat"), d = Dog("rex");
print(a.speak() + " | " + d.speak() + " | " + d.kind() + "\n");
print(Animal.stats.count + " " + Dog.stats.count + " " + (d instanceof Dog) + " " + (d instanceof Animal) + " " + (a instanceof Dog) + "\n");
print((d.getclass() == Dog) + " " + (Dog.getbase() == Animal) + " " + (Animal.getbase() == null) + "\n");
print(typeof Animal + " " + typeof a + "\n");
class Point
{
    x = 0; y = 0;
    function len2() { return x * x + y * y; }
}
local p = Point();
p.x = 3; p.y = 4;
print(p.len2() + " " + Point().x + "\n");
try { p.z = 1; } catch (e) { print(e + "\n"); }
try { p.z <- 1; } catch (e) { print(e + "\n"); }
local pc = clone p;
pc.x = 10;
print(p.x + " " + pc.x + "\n");
Point.norm <- function() { return "norm " + len2(); };
print(p.norm() + "\n");
try { Point.w <- 0; } catch (e) { print(e + "\n"); }
class Attr </ version = 2, tag = "cls" />
{
    </ help = "the value" />
    value = 1;
    </ help = "a method" />
    function get() { return value; }
}
print(Attr.getattributes(null).version + " " + Attr.getattributes("value").help + " " + Attr.getattributes("get").help + "\n");
Attr.setattributes("value", { help = "changed" });
print(Attr.getattributes("value").help + "\n");
local inst = Attr.instance();
print(inst.value + " " + inst.get() + "\n");
class Shared { list = []; }
local s1 = Shared(), s2 = Shared();
s1.list.append(1);
print(s2.list.len() + "\n");
local Anon = class { v = 5; function get() { return v; } };
print(Anon().get() + "\n");
local ns = {};
class ns.Inner { function hi() { return "inner"; } }
print(ns.Inner().hi() + "\n");
class WithStatic { static K = "k"; static function make() { return WithStatic(); } }
print(WithStatic.K + " " + (WithStatic.make() instanceof WithStatic) + "\n");
print(p.rawget("x") + " " + p.rawin("x") + " " + p.rawin("nope") + "\n");
p.rawset("y", 40);
print(p.y + "\n");
Point.newmember("extra", 9, null, true);
print(Point.rawget("extra") + " " + Point.rawin("extra") + "\n");
local members = [];
foreach (k, v in Animal) members.append(k);
members.sort();
print(members.len() + " " + members[0] + "\n");
try { class Bad extends 5 {} } catch (e) { print(e + "\n"); }
class Chain { function a() { return this; } function b() { return "b"; } }
print(Chain().a().a().b() + "\n");
class Ctor { v = 0; constructor(x = 7) { v = x; } }
print(Ctor().v + " " + Ctor(1).v + "\n");
