function inner()
{
    throw "bad thing";
}
inner();
