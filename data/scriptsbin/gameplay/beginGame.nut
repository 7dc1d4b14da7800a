// Run once the start-up has its world: the demo begins with nothing to set up.
::gameBegun <- true
