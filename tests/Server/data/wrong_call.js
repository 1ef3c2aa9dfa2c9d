// @ts-check
// A timer whose delay is given as text: the declarations must refuse it.
setTimeout(() => console.log('late'), 'soon');
