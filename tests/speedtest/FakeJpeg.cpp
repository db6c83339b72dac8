// Stands in for libjpeg, under its run-time name, with only its first
// function: what the report does with a libjpeg it cannot use.
extern "C" void* jpeg_std_error(void* manager)
{
    return manager;
}
